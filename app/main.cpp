// app/main.cpp - the program's entry point.
#include <cstdio>

int main() {
    std::puts("Quorvanta: built. The windows are not part of this build yet.");
    return 0;
}
