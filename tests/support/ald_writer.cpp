#include "support/ald_writer.h"
