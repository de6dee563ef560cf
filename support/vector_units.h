#pragma once
// Which of two builds of one routine runs: the one built for AVX2 where the processor has it
// (x86-64 only; elsewhere the plain one, and the AVX2 build is not made). The choice is made
// where the expression is evaluated: keep it in a static for the process.
#if defined(__x86_64__)
#define EPILUNE_AVX2_OR_PLAIN(avx2, plain) (__builtin_cpu_supports("avx2") ? (avx2) : (plain))
#else
#define EPILUNE_AVX2_OR_PLAIN(avx2, plain) (plain)
#endif
