// A header of the lowest floors that includes one of a higher floor.
#pragma once

#include "writer/image_job.h"
