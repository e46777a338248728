#include "prozeduren/strdecrypt.h"

std::string strdecrypt(std::string_view txt) {
    std::string klar(txt);
    for (size_t i = 0; i < klar.size(); ++i) {
        // Codes are bytes of code page 1252; a scrambled text never holds a
        // code below its position, the wrap only keeps bad input harmless.
        klar[i] = static_cast<char>(static_cast<unsigned char>(klar[i]) - (i + 1));
    }
    return klar;
}
