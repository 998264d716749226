#include "vuzaslistpage.h"

void registerVuzasListPageType()
{
    qRegisterMetaType<VuzasListPage>("VuzasListPage");
}
