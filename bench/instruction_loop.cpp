// instruction_loop <iterations>
// instruction_loop --body
//
// Runs a loop of <iterations> iterations whose body is written in this
// processor's own instructions, and does nothing else, so that its
// instruction count grows by exactly the body's length with each iteration:
// bench/count_instructions.sh counts it at two lengths to prove its counter
// exact. --body prints that length, 0 on a processor that has no loop here
// yet. <iterations> is a positive decimal number.
#include <cstdio>
#include <cstring>

namespace {

// Each body: add to an accumulator, count down, branch back while nonzero;
// %0 is the count, %1 the accumulator, both in registers of the class
// named. x86-64's starts with an instruction of 10 bytes, longer than the
// emulator's log holds on one line. The loops follow the compiler's own
// macros, not convert/arch.h: they need the instruction set itself, which
// arch.h names only as far as the kernels differ.
#if defined(__x86_64__)
constexpr int body = 4;
#define LOOP_BODY "movabsq $0x0123456789abcdef, %1\n\taddq $3, %1\n\tsubq $1, %0\n\tjnz 1b"
#define LOOP_REGISTER "r"
#elif defined(__aarch64__)
constexpr int body = 3;
#define LOOP_BODY "add %1, %1, #3\n\tsubs %0, %0, #1\n\tb.ne 1b"
#define LOOP_REGISTER "r"
#elif defined(__s390x__)
constexpr int body = 3;
#define LOOP_BODY "aghi %1, 3\n\taghi %0, -1\n\tjne 1b"
#define LOOP_REGISTER "d"
#elif defined(__arm__)
constexpr int body = 3;
#define LOOP_BODY "adds %1, %1, #3\n\tsubs %0, %0, #1\n\tbne 1b"
#define LOOP_REGISTER "r"
#elif defined(__i386__)
constexpr int body = 3;
#define LOOP_BODY "addl $3, %1\n\tsubl $1, %0\n\tjnz 1b"
#define LOOP_REGISTER "r"
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
// "b": a register other than r0, which addi reads as the number 0.
constexpr int body = 3;
#define LOOP_BODY "addi %1, %1, 3\n\taddic. %0, %0, -1\n\tbne 1b"
#define LOOP_REGISTER "b"
#elif defined(__riscv) && __riscv_xlen == 64
constexpr int body = 3;
#define LOOP_BODY "addi %1, %1, 3\n\taddi %0, %0, -1\n\tbnez %0, 1b"
#define LOOP_REGISTER "r"
#elif defined(__mips64)
// The instruction after the branch, in its delay slot, runs with every
// iteration; noreorder keeps the assembler from moving one there itself.
constexpr int body = 4;
#define LOOP_BODY ".set push\n\t.set noreorder\n\tdaddiu %1, %1, 3\n\tdaddiu %0, %0, -1\n\tbnez %0, 1b\n\tnop\n\t.set pop"
#define LOOP_REGISTER "r"
#else
constexpr int body = 0;
#endif

void loop(unsigned long n)
{
#ifdef LOOP_BODY
    unsigned long acc = 0;
    __asm__ volatile("1:\n\t" LOOP_BODY : "+" LOOP_REGISTER(n), "+" LOOP_REGISTER(acc) : : "cc");
#else
    (void)n;
#endif
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--body") == 0) {
        std::printf("%d\n", body);
        return 0;
    }
    // Digit by digit, the same instructions for any number of as many digits.
    unsigned long n = 0;
    const char* c = argc == 2 ? argv[1] : "";
    for (; *c >= '0' && *c <= '9'; ++c)
        n = n * 10 + static_cast<unsigned long>(*c - '0');
    if (n == 0 || *c != '\0') {
        std::fputs("usage: instruction_loop <iterations> | --body\n", stderr);
        return 2;
    }
    loop(n);
    return 0;
}
