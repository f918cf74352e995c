#include <gtest/gtest.h>

#include <map>

#include "engine/frame/KivErrorCodes.h"

namespace {

TEST(KivErrorCodesTest, EveryCodeHasItsText) {
    const std::map<int32_t, std::string> expected = {
        {200, "Failed to initialize RTP Socket"},
        {201, "Failed to allocate RTP port or provided value of RTP listen IP is incorrect"},
        {202, "Failed to create RTP task manager"},
        {203, "Failed to start media thread"},
        {204, "Unable to create RTP communication manager"},
        {205, "Unable to run RTP communication manager"},
        {206, "Unable to open file"},
        {207, "Unable to read file"},
        {208, "Incorrect wave file format, please use 8000Hz, 16bit, mono uncompressed wave file"},
        {209, "Provided wave id is not valid"},
        {210, "Unable to start recording manager"},
        {211, "Voice session is not connected or started yet."},
        {212, "Failed to initialize KivVoIP object."},
        {213, "Unable to construct SIP SDP body"},
        {214, "Unable to construct SIP INVITE request"},
        {215, "Error to initialize SIP communication layer."},
        {216, "Failed to open SIP listen port or provided SIP listen IP is incorrect"},
        {217, "Failed to create SIP task manager"},
        {218, "Unable to create SIP REGISTER request"},
        {219, "Unable to create SIP UN-REGISTER request"},
        {220, "Unable to create SIP BYTE request"},
        {221, "Unable to create SIP CANCEL request"},
        {222, "Provided SessionId does not exist"},
        {223, "Voice session does not exist"},
        {224, "Provided does not exist"},
        {225, "Login length is incorrect"},
        {226, "Provided line does not exist"},
        {227, "Can't send SIP response"},
        {228, "Invalid SIP response code, please check SIP RFC 3261"},
        {229, "Error to create SIP response"},
        {230, "Provided line already exist"},
        {231, "Incorrect RegId or RegId does not exist"},
        {232, "Error to create SIP response"},
        {233, "User is not registered"},
        {234, "Invalid codec OR no codec found for voice streaming"},
        {235, "Invalid DTMF type"},
        {236, "Other party does not support RFC2833 DTMF digits"},
        {237, "Error to create REFER request to transfer the call"},
        {238, "Error to create event handler"},
        {239, "Error to create SIP response"},
        {240, "Invalid digit for DTMF"},
        {241, "Invalid proxy URI"},
        {242, "Line is not registered"},
        {243, "Invalid SIP To-URI"},
        {244, "Desired operation can only be performed on connected session"},
        {245, "Can't perform desired operation on connected session"},
        {246, "Direct communication is not supported"},
        {247, "One of the provided parameter(s) value is not correct"},
        {248, "Invalid chat message Id"},
        {249, "Invalid subscribe Id"},
        {250, "Failed to generate a unique Id"},
        {251, "Invalid unique Id"},
        {252, "Provided Id or value already exist"},
        {253, "Provided Id or value does not exist"},
        {254, "Failed to create session"},
        {255, "Failed to enable DTMF detection"},
        {256, "Error to process transfer request"},
        {257, "Provided ListenIP is already binded"},
        {258, "Error to create SIP response"},
        {259, "Provided SessionId has No Free Channel"},
        {260, "Both users (pickup and ringing) should be members of same pickup group"},
    };
    ASSERT_EQ(expected.size(), 61u);
    for (const auto& [code, text] : expected) EXPECT_EQ(kiv::ErrorText(code), text) << code;
}

TEST(KivErrorCodesTest, CodesOutsideTheTableAreUnknown) {
    for (int32_t code : {199, 261, 0, -1, 2147483647})
        EXPECT_EQ(kiv::ErrorText(code), "Unknown Error") << code;
}

}  // namespace
