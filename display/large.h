// Where the large buffers go: apart from the program's small variables.
#pragma once

/// Marks a large zero-filled buffer that a run may touch little or not at
/// all. GCC on x86-64 ELF puts it in .lbss, after every other variable, so
/// that the small ones, which every run touches, share a few pages instead
/// of each costing a page fault of its own between two buffers; and on a
/// page boundary, so that a buffer touched only at its start touches as few
/// pages as it can. Nothing elsewhere.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__)
#define PIBLEV_LARGE __attribute__((section(".lbss"), aligned(4096)))
#else
#define PIBLEV_LARGE
#endif
