// The VirtualHost directives' three jobs, each in its header: the clipboard's
// directives (directives.h), the program's own Apache site (site_file.h) and
// the "Générer directives VirtualHost" button (generate_directives.h).
#pragma once

#include "vhosts/directives.h"
#include "vhosts/generate_directives.h"
#include "vhosts/site_file.h"
