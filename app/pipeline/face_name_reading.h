#pragma once

// How the pipeline reads the face names of many files: kxgetzitiname on several threads at
// once (each file is work of its own that mostly waits for the disk or a WOFF2's
// decompression), the names handed on in the files' order. Header-only, so that the face
// names benchmark's host reads exactly as the inventory does without linking the pipeline.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/cpu_cores.h"
#include "common/in_order_work.h"
#include "fontlib/lumcore.h"

namespace zandrel::pipeline {

// Names read ahead of the one handed on last; bounds what waits for a slow consumer.
inline constexpr size_t kNamesReadAhead = 256;

// Hands consume(path, faceName) each file's face name in the order of files, on the calling
// thread, as soon as it and those before it are read. consume returns false to stop: no
// further file is started.
template <typename Consume>
void readFaceNamesInOrder(const std::vector<std::string>& files,
                          lumcore_kxgetzitiname_fn kxgetzitiname, Consume&& consume) {
    forEachInOrder(
        files.size(), fileReaders(), kNamesReadAhead,
        [&](size_t i) {
            const char* name = kxgetzitiname(files[i].c_str());
            return std::string(name != nullptr ? name : "");
        },
        [&](size_t i, std::string name) { return consume(files[i], std::move(name)); });
}

}  // namespace zandrel::pipeline
