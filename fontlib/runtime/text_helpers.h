/*
 * Text removal whose malloc'd result is released with freeText.
 */
#pragma once

namespace zandrel::fontlib::runtime {

char* removeAllNoCase(const char* text, const char* needle);
void freeText(char* text);

}  // namespace zandrel::fontlib::runtime
