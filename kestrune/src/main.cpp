#include <cstdio>

int main(int argc, char** argv) {
    std::printf("kestrune\n");
    return 0;
}
