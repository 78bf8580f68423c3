// UTF-8 to UCS-2 conversion and the encodings built on it, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/encoded_string.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CString text(reinterpret_cast<const char*>(data), size);
    const std::u16string units = MultiByteToUtf16(text);
    // One unit per character, never more units than bytes.
    if (int(units.size()) != CountUtf16Units(text) || units.size() > size)
        abort();

    CUcs2String ucs2(text);
    if (ucs2.GetLength() != int(units.size()))
        abort();
    for (int i = 0; i < ucs2.GetLength(); ++i) {
        const uint8_t* p = ucs2.GetBuffer() + 2 * i;
        if (uint16_t((p[0] << 8) | p[1]) != units[i])
            abort();
    }

    CDString fromText(text);
    CDString fromUcs2;
    fromUcs2 = ucs2;
    if (fromText.GetLength() != 1 + 2 * ucs2.GetLength() || fromUcs2.GetLength() != fromText.GetLength())
        abort();

    uint8_t field[128] = {};
    fromText.WriteField(field, sizeof field);
    SetUcs2Field(field, 37, text);
    SetTextField(field, 32, text);

    if (!EqualsNoCase(text, text) || CollatePaths(text, text) != 0)
        abort();
    return 0;
}
