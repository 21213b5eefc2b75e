// The behaviour every ladder class shares, on the twelve stereo classes.

#include "tests/dsp/ladder_every_class.h"

namespace kelvane::ladder_test {

using StereoLadders = ::testing::Types<
    QL_One_Stage_Nonlinear_Ladder_Effect_Stereo, QL_Two_Stage_Nonlinear_Ladder_Effect_Stereo,
    QL_Three_Stage_Nonlinear_Ladder_Effect_Stereo, QL_Nonlinear_Ladder_Effect_Stereo,
    QL_One_Stage_Nonlinear_BP_Ladder_Effect_Stereo, QL_Two_Stage_Nonlinear_BP_Ladder_Effect_Stereo,
    QL_Three_Stage_Nonlinear_BP_Ladder_Effect_Stereo, QL_Nonlinear_BP_Ladder_Effect_Stereo,
    QL_One_Stage_Nonlinear_HP_Ladder_Effect_Stereo, QL_Two_Stage_Nonlinear_HP_Ladder_Effect_Stereo,
    QL_Three_Stage_Nonlinear_HP_Ladder_Effect_Stereo, QL_Nonlinear_HP_Ladder_Effect_Stereo>;
// Gives 84 tests, seven for each of the twelve classes. The shared runners feed both channels the
// same signal and return only the left one, so a difference between the channels has to be caught
// by tests that feed them separately.
INSTANTIATE_TYPED_TEST_SUITE_P(Stereo, EveryLadder, StereoLadders);

} // namespace kelvane::ladder_test
