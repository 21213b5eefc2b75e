// The behaviour every ladder class shares, on the twelve mono classes.

#include "tests/dsp/ladder_every_class.h"

namespace kelvane::ladder_test {

using MonoLadders = ::testing::Types<
    QL_One_Stage_Nonlinear_Ladder_Effect_Mono, QL_Two_Stage_Nonlinear_Ladder_Effect_Mono,
    QL_Three_Stage_Nonlinear_Ladder_Effect_Mono, QL_Nonlinear_Ladder_Effect_Mono,
    QL_One_Stage_Nonlinear_BP_Ladder_Effect_Mono, QL_Two_Stage_Nonlinear_BP_Ladder_Effect_Mono,
    QL_Three_Stage_Nonlinear_BP_Ladder_Effect_Mono, QL_Nonlinear_BP_Ladder_Effect_Mono,
    QL_One_Stage_Nonlinear_HP_Ladder_Effect_Mono, QL_Two_Stage_Nonlinear_HP_Ladder_Effect_Mono,
    QL_Three_Stage_Nonlinear_HP_Ladder_Effect_Mono, QL_Nonlinear_HP_Ladder_Effect_Mono>;
// Each of the seven shared tests is built once for each listed class, 84 tests here. The first
// argument prefixes the test names, so it has to differ from other instantiations of EveryLadder
// that are linked into the same program.
INSTANTIATE_TYPED_TEST_SUITE_P(Mono, EveryLadder, MonoLadders);

} // namespace kelvane::ladder_test
