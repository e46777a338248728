// The letter files of the demo release (Update\updatearztbrief\): the
// letterhead, its logo and letter templates in two languages.
#pragma once

#include <filesystem>
#include <string>

namespace noxdemo {

void write_letter_files(const std::filesystem::path& folder);
// A letterhead as the application keeps it: briefkopf.xaml and logo.bmp in `folder`.
std::string letterhead_xaml(const std::string& name_utf8, const std::string& address_utf8);
void write_letterhead(const std::filesystem::path& folder, const std::string& xaml_utf8);
// A minimal word-processing document holding one paragraph.
void write_docx(const std::filesystem::path& path, const std::string& body_utf8);

}  // namespace noxdemo
