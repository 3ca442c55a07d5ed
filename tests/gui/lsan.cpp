// fontconfig keeps its configuration and cairo its toy font faces for the
// life of the process; LeakSanitizer (in sanitizer builds) should not count
// those one-time allocations as leaks of the editor.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
