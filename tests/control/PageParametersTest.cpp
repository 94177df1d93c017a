/*
 * Checks ReadPageParameters, which fills a ConnectionSettings from a PropertyBag of page
 * parameters. IP and Port must both be present before anything is read, and every other name falls
 * back to a default when it is absent. Numbers are parsed leniently and clamped or range-checked.
 * WebPort falls back to 80 only for an empty text or the exact text "0". When encryption is on,
 * which is the default, the credentials come from a Code parameter; otherwise Login and Password
 * are copied and cut to 63 bytes. Each case builds its bag with the local Bag helper and reads
 * into a ConnectionSettings.
 */
#include "control/CredentialCode.h"
#include "control/PageParameters.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavrel::control;
using tavrel::platform::PropertyBag;

namespace {

// Builds a bag by adding the pairs in the order they are listed, so a test states its parameters
// as a single braced list.
PropertyBag Bag(std::initializer_list<std::pair<std::u16string, std::u16string>> params) {
    PropertyBag bag;
    for (const auto& [name, value] : params)
        bag.Add(name, value);
    return bag;
}

} // namespace

TEST(PageParameters, OnlyIpAndPortGiveTheDefaults) {
    ConnectionSettings s;
    ASSERT_EQ(ReadPageParameters(Bag({{u"IP", u"cam.local"}, {u"Port", u""}}), s),
              PageReadResult::Read);
    EXPECT_EQ(s.host, u"cam.local");
    EXPECT_EQ(s.encryption, 1);
    EXPECT_EQ(std::string(s.credentials.login), "");
    EXPECT_EQ(std::string(s.credentials.password), "");
    EXPECT_EQ(s.webPortText, u"80");
    EXPECT_EQ(s.webPort, 80);
    EXPECT_EQ(s.encodingMode, 0);
    EXPECT_EQ(s.paintingMode, 0);
    EXPECT_EQ(s.lang, 0);
    EXPECT_EQ(s.anonymMode, 0);
    EXPECT_EQ(s.mdMode, 0);
}

// The settings keep their constructed values when a required name is missing: webPortText stays
// "0" here, whereas a successful read with an empty Port still sets it to "80".
TEST(PageParameters, MissingIpOrPortReadsNothing) {
    for (auto bag : {Bag({{u"IP", u"h"}}), Bag({{u"Port", u"80"}, {u"Lang", u"3"}}), Bag({})}) {
        ConnectionSettings s;
        EXPECT_EQ(ReadPageParameters(bag, s), PageReadResult::RequiredMissing);
        EXPECT_EQ(s.lang, 0);
        EXPECT_EQ(s.webPortText, u"0");
    }
}

// A pointer to a ConnectionSettings member lets one table check a different field in each row.
// PaintingMode 7 and -1 are rejected to 0 while 3 is kept. "  2xyz" gives 2, as leading blanks and
// trailing junk are ignored. Lang saturates at the int32 limits. WebPort "00" keeps 0 because the
// fallback to 80 is chosen on the text, not on the parsed number.
TEST(PageParameters, NumbersAndWebPorts) {
    struct Case {
        std::u16string name, value;
        int32_t ConnectionSettings::*field;
        int32_t expected;
    } cases[] = {
        {u"PaintingMode", u"7", &ConnectionSettings::paintingMode, 0},
        {u"PaintingMode", u"-1", &ConnectionSettings::paintingMode, 0},
        {u"PaintingMode", u"3", &ConnectionSettings::paintingMode, 3},
        {u"EncodingMode", u"5", &ConnectionSettings::encodingMode, 5},
        {u"EncodingMode", u"abc", &ConnectionSettings::encodingMode, 0},
        {u"EncodingMode", u"  2xyz", &ConnectionSettings::encodingMode, 2},
        {u"Lang", u"99999999999", &ConnectionSettings::lang, 2147483647},
        {u"Lang", u"-99999999999", &ConnectionSettings::lang, -2147483647 - 1},
        {u"AnonymMode", u"+1", &ConnectionSettings::anonymMode, 1},
        {u"MDMode", u"2", &ConnectionSettings::mdMode, 2},
        {u"Encryption", u"", &ConnectionSettings::encryption, 0},
        {u"WebPort", u"8080", &ConnectionSettings::webPort, 8080},
        {u"WebPort", u"0", &ConnectionSettings::webPort, 80},
        {u"WebPort", u"", &ConnectionSettings::webPort, 80},
        {u"WebPort", u"00", &ConnectionSettings::webPort, 0},
        {u"webport", u"81", &ConnectionSettings::webPort, 81}, // names ignore case
    };
    for (const Case& c : cases) {
        ConnectionSettings s;
        // IP and Port are always given so that the read gets past the required check and reaches
        // the parameter under test.
        ReadPageParameters(Bag({{u"IP", u"h"}, {u"Port", u"1"}, {c.name, c.value}}), s);
        // The name is narrowed one UTF-16 unit per char, which is enough for these ASCII names.
        EXPECT_EQ(s.*c.field, c.expected) << std::string(c.name.begin(), c.name.end());
    }
    // The port text is kept exactly as given, not rebuilt from the number.
    ConnectionSettings s;
    ReadPageParameters(Bag({{u"IP", u"h"}, {u"Port", u"1"}, {u"WebPort", u"00"}}), s);
    EXPECT_EQ(s.webPortText, u"00");
}

// Encryption 0 selects the plain Login and Password, so the Code path is not used here.
TEST(PageParameters, PlainCredentialsAreCutTo63Bytes) {
    ConnectionSettings s;
    ReadPageParameters(Bag({{u"IP", u"h"},
                            {u"Port", u"1"},
                            {u"Encryption", u"0"},
                            {u"Login", std::u16string(70, u'L')},
                            {u"Password", std::u16string(10000, u'P')}}),
                       s);
    EXPECT_EQ(std::string(s.credentials.login), std::string(63, 'L'));
    EXPECT_EQ(std::string(s.credentials.password), std::string(63, 'P'));

    // 63 bytes is 31 two-byte characters and one byte of the 32nd: bytes count.
    ReadPageParameters(Bag({{u"IP", u"h"},
                            {u"Port", u"1"},
                            {u"Encryption", u"0"},
                            {u"Login", std::u16string(40, u'\u00e9')}}),
                       s);
    // Only the length is compared, because the cut falls inside the 32nd character and leaves half
    // of it.
    EXPECT_EQ(std::string(s.credentials.login).size(), 63u);
}

// No Encryption is given, so the default of 1 applies and the pair decoded from Code replaces
// Login and Password.
TEST(PageParameters, EncryptionTakesTheCodeNotLoginAndPassword) {
    // The optional result is dereferenced because encoding this short pair is expected to succeed.
    const std::string code = *EncodeCredentialCode("alice", "wonder");
    ConnectionSettings s;
    ReadPageParameters(Bag({{u"IP", u"h"},
                            {u"Port", u"1"},
                            {u"Login", u"bob"},
                            {u"Password", u"x"},
                            {u"Code", std::u16string(code.begin(), code.end())}}),
                       s);
    EXPECT_EQ(std::string(s.credentials.login), "alice");
    EXPECT_EQ(std::string(s.credentials.password), "wonder");
}
