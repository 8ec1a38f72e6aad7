#pragma once

/*
 * The exports of lumcore.so, for callers that bind them at run time with dlopen/dlsym.
 *
 * Texts in and out are zero-terminated UTF-8; a null argument counts as empty text and a
 * null result counts as empty text. A result belongs to the library: it stays valid until
 * the same export is called again on the same thread, the thread ends or the library is
 * unloaded, and the caller never frees it. kxgetzitiname may run on several threads at once
 * (each keeps its own result); any other export must not run on two threads at once, and
 * different exports may.
 */

#ifdef __cplusplus
extern "C" {
#endif

#define LUMCORE_EXPORT __attribute__((visibility("default")))

/* Face name of the first font in a file; a bare file name is looked up in the system fonts
 * folder. Empty when the file is missing or not a font. */
LUMCORE_EXPORT const char* kxgetzitiname(const char* fontPath);

/* Full paths of the font files below a folder, sorted in byte order and joined with "||". */
LUMCORE_EXPORT const char* meijuziti(const char* folder);

/* Extracts a ZIP archive into the folder named like it without ".zip", showing a progress
 * window titled with displayName when a display is at hand. Returns that folder, or
 * "解压失败" when the archive could not be extracted. */
LUMCORE_EXPORT const char* jieya(const char* zipPath, const char* displayName);

/* A copy of the text. */
LUMCORE_EXPORT const char* shuchu(const char* text);

/* Shows the path in a message box (when a display is at hand), then adds the font to the
 * session's font table. Returns the path followed by the number of faces added, or
 * "安装失败" followed by the path. */
LUMCORE_EXPORT const char* zitianzhuang(const char* fontPath);

typedef const char* (*lumcore_kxgetzitiname_fn)(const char* fontPath);
typedef const char* (*lumcore_meijuziti_fn)(const char* folder);
typedef const char* (*lumcore_jieya_fn)(const char* zipPath, const char* displayName);
typedef const char* (*lumcore_shuchu_fn)(const char* text);
typedef const char* (*lumcore_zitianzhuang_fn)(const char* fontPath);

#ifdef __cplusplus
}
#endif
