#include "vhosts/virtual_hosts.h"
