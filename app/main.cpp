#include <cstdio>

int main()
{
    std::fputs("usage: zorvane [options] SOURCE IMAGE\n", stderr);
    return 2;
}
