// Prints the default of the language setting as this process's locale makes it.
#include "support/settings_store.h"

#include <cstdio>

int main()
{
    const settings_store properties;
    std::printf("%d\n", properties.item(setting::language).default_value.toInt());
    return 0;
}
