// SIP URIs compared as SIP compares them, one table of pairs.
#include <gtest/gtest.h>

#include "engine/sip/ScratchArena.h"
#include "engine/sip/SipUriCompare.h"

namespace {

TEST(SipUriCompareTest, PairsCompareByTheRulesOfSip) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"sip:alice@atlanta.com", "sip:alice@atlanta.com", true},
        {"sip:alice@AtLanTa.CoM;Transport=UDP", "SIP:alice@atlanta.com;transport=udp", true},
        {"sip:carol@chicago.com", "sip:carol@chicago.com:5060", true},
        {"sips:carol@chicago.com", "sips:carol@chicago.com:5061", true},
        {"sip:carol@chicago.com;newparam=5", "sip:carol@chicago.com;security=on", true},
        {"sip:biloxi.com;transport=tcp;method=REGISTER?to=sip:bob%40biloxi.com",
         "sip:biloxi.com;method=REGISTER;transport=tcp?to=sip:bob%40biloxi.com", true},
        {"sip:%61lice@atlanta.com;transport=TCP", "sip:alice@AtLanTa.CoM;Transport=tcp", true},
        {"sip:alice@atlanta.com?subject=project%20x&priority=urgent",
         "sip:alice@atlanta.com?priority=urgent&subject=project%20x", true},
        {"SIP:ALICE@AtLanTa.CoM;Transport=udp", "sip:alice@AtLanTa.CoM;Transport=UDP", false},
        {"sip:bob@biloxi.com", "sip:bob@biloxi.com;transport=udp", false},
        {"sip:bob@biloxi.com", "sip:bob@biloxi.com:6000", false},
        {"sip:bob@biloxi.com", "sips:bob@biloxi.com", false},
        {"sip:carol@chicago.com;security=on", "sip:carol@chicago.com;security=off", false},
        {"sip:carol@chicago.com", "sip:carol@chicago.com?Subject=next%20meeting", false},
        {"sip:bob@phone21.boxesbybob.com", "sip:bob@192.0.2.4", false},
        {"sip:alice:pw@atlanta.com", "sip:alice:PW@atlanta.com", false},
        {"sip:alice@atlanta.com", "tel:+1234", false},
        {"sip:alice@atlanta.com", "", false},
        {"sip:alice@atlanta.com", "not a uri", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        kiv::SipArena arena;
        EXPECT_EQ(kiv::SipUrisEquivalent(c.a, c.b, arena), c.equal);
        EXPECT_EQ(kiv::SipUrisEquivalent(c.b, c.a, arena), c.equal);
    }
}

}  // namespace
