#pragma once

namespace zandrel {

// The cores this process may run on (its CPU affinity, which taskset and cgroups narrow;
// std::thread::hardware_concurrency counts every core of the machine). At least 1.
unsigned usableCores();

// Threads for work on many files, taken in order, that mostly waits for the disk when the
// files are not in the page cache: two per usable core, so that one reads while the other
// decodes, and at most four. More bring little on a quiet machine and cost much on a busy
// one, where the turn of whichever thread is off its core holds up the rest.
unsigned fileReaders();

}  // namespace zandrel
