// The password scrambling of older releases raised the code of each
// character by its position (counting from 1); strdecrypt reverses it.
#pragma once

#include <string>
#include <string_view>

std::string strdecrypt(std::string_view txt);
