/* Preloaded into fc-cache by the activation benchmark: fc-cache sleeps 2 s after writing its
   caches (so that later changes get a later time stamp); the benchmark compares the work,
   not that wait. */
#include <unistd.h>

unsigned int sleep(unsigned int seconds) {
    (void)seconds;
    return 0;
}
