#include "section/SectionValues.h"

SectionValues& RememberedSectionValues()
{
    static SectionValues values;
    return values;
}
