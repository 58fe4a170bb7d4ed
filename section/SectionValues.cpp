/*
 * Function-local statics hold the run's values, created on first call.
 */
#include "section/SectionValues.h"

SectionValues& RememberedSectionValues()
{
    static SectionValues values;
    return values;
}

int& MultiSectionFlag()
{
    static int flag = 0;
    return flag;
}
