#include "Harnix/Reverb/CKelborVerb.h"

#include <gtest/gtest.h>
