/*
 * Reads the object parameters from a property bag and fills in defaults for absent ones. It
 * converts the numeric ones through their 8-bit text and derives the credentials and web port.
 * ReadPageParameters drives the steps, ReadOr supplies each default, and PageCredentials picks the
 * credential source from what has already been stored in settings.
 */
#include "control/PageParameters.h"

#include "control/CredentialCode.h"
#include "platform/Numbers.h"
#include "platform/TextCodec.h"

namespace tavrel::control {
namespace {

std::u16string ReadOr(const platform::PropertyBag& bag, std::u16string_view name,
                      std::u16string_view fallback) {
    auto value = bag.Read(name);
    return value ? std::move(*value) : std::u16string(fallback);
}

int32_t ToNumber(std::u16string_view text) {
    return platform::ParseLong(platform::ToAnsi(text));
}

// Deciphered from Code when Encryption is non-zero, else Login and Password cut
// to 63 bytes each.
net::CameraCredentials PageCredentials(const ConnectionSettings& settings,
                                       std::u16string_view login, std::u16string_view password) {
    net::CameraCredentials credentials;
    if (settings.encryption != 0) {
        DecodeCredentialCode(settings.codeText, credentials);
    } else {
        platform::CopyTruncated(platform::ToAnsi(login), credentials.login,
                                net::kCredentialMaxBytes);
        platform::CopyTruncated(platform::ToAnsi(password), credentials.password,
                                net::kCredentialMaxBytes);
    }
    return credentials;
}

} // namespace

PageReadResult ReadPageParameters(const platform::PropertyBag& bag, ConnectionSettings& settings) {
    auto host = bag.Read(u"IP");
    auto portText = bag.Read(u"Port");
    // Both are checked before settings is touched, so a missing one leaves settings exactly as the
    // caller passed it.
    if (!host || !portText)
        return PageReadResult::RequiredMissing;
    settings.host = std::move(*host);
    settings.portText = std::move(*portText);

    const std::u16string login = ReadOr(bag, u"Login", u"");
    const std::u16string password = ReadOr(bag, u"Password", u"");
    settings.codeText = ReadOr(bag, u"Code", u"");
    const std::u16string mdMode = ReadOr(bag, u"MDMode", u"0");
    const std::u16string encodingMode = ReadOr(bag, u"EncodingMode", u"0");
    settings.webPortText = ReadOr(bag, u"WebPort", u"0");
    // Encryption defaults to "1", so a page without an Encryption parameter has its credentials
    // deciphered from Code; with Code absent too, they come out empty.
    const std::u16string encryption = ReadOr(bag, u"Encryption", u"1");
    const std::u16string paintingMode = ReadOr(bag, u"PaintingMode", u"0");
    const std::u16string lang = ReadOr(bag, u"Lang", u"");
    const std::u16string anonymMode = ReadOr(bag, u"AnonymMode", u"0");

    settings.anonymMode = ToNumber(anonymMode);
    settings.paintingMode = ToNumber(paintingMode);
    // For example, PaintingMode "5" or "-1" becomes 0, while "3" stays 3.
    if (settings.paintingMode < 0 || settings.paintingMode > 3)
        settings.paintingMode = 0;
    settings.mdMode = ToNumber(mdMode);
    settings.encodingMode = ToNumber(encodingMode);
    // This must be stored before PageCredentials runs, because it reads encryption and codeText
    // from settings rather than from the bag.
    settings.encryption = ToNumber(encryption);
    settings.lang = ToNumber(lang);

    settings.credentials = PageCredentials(settings, login, password);

    // The test is on the text itself, so "00" keeps its own text and parses to port 0 instead of
    // becoming 80.
    const std::string webPort = platform::ToAnsi(settings.webPortText);
    if (webPort.empty() || webPort == "0")
        settings.webPortText = u"80";
    settings.webPort = ToNumber(settings.webPortText);
    return PageReadResult::Read;
}

} // namespace tavrel::control
