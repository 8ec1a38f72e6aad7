#pragma once

namespace zandrel {

// The cores this process may run on (its CPU affinity, which taskset and cgroups narrow;
// std::thread::hardware_concurrency counts every core of the machine). At least 1.
unsigned usableCores();

// Threads for work on many files that mostly waits for the disk when the files are not in
// the page cache: two per usable core, so reads queue while others decode, 4 to 16.
unsigned fileReaders();

}  // namespace zandrel
