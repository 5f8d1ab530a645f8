/* Stands in for ostridctl.exe: prints its version as the tool does. */
#include <stdio.h>

int main(void)
{
    printf("ostridctl %s\n", VERSION);
    return 0;
}
