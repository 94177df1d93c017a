/*
 * Gives a variant its script-visible text: an integer as its decimal digits, a text unchanged,
 * empty as empty.
 */
#include "platform/Variant.h"

#include "platform/TextCodec.h"

namespace tavrel::platform {

std::u16string Variant::ToText() const {
    switch (kind) {
    case Kind::Integer:
        return FromAnsi(std::to_string(integer));
    case Kind::Text:
        return text;
    case Kind::Empty:
        break;
    }
    return {};
}

} // namespace tavrel::platform
