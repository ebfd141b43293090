#include "Orvel.StandIn.Services.h"


