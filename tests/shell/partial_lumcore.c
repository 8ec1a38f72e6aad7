/* A helper library that lacks one of the functions the main program binds. */
const char* kxgetzitiname(const char* path) {
    (void)path;
    return "";
}
