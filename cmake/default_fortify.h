/*
 * Read before every source file of an optimised build (cmake/hardening.cmake):
 * asks the C library for its checked calls at level 2 unless a level is set
 * already, on the command line or by the compiler itself. The checks need
 * optimisation, so an unoptimised compile (DEB_BUILD_OPTIONS=noopt) gets
 * none rather than the C library's warning.
 */
#if !defined(_FORTIFY_SOURCE) && defined(__OPTIMIZE__)
#define _FORTIFY_SOURCE 2
#endif
