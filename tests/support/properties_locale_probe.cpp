// Prints the default of the language setting as this process's locale makes it.
#include "support/zevq_properties.h"

#include <cstdio>

int main()
{
    const zevq_Properties properties;
    std::printf("%d\n", properties.item(env::language).defaultValue.toInt());
    return 0;
}
