#include "KivErrorCodes.h"

namespace kiv {
namespace {

constexpr int32_t kFirst = 200;
constexpr int32_t kLast = 260;

// Indexed by code - 200; null where a code has no text of its own.
constexpr const char* kTexts[kLast - kFirst + 1] = {
    "Failed to initialize RTP Socket",                                                    // 200
    "Failed to allocate RTP port or provided value of RTP listen IP is incorrect",        // 201
    "Failed to create RTP task manager",                                                  // 202
    "Failed to start media thread",                                                       // 203
    "Unable to create RTP communication manager",                                         // 204
    "Unable to run RTP communication manager",                                            // 205
    "Unable to open file",                                                                // 206
    "Unable to read file",                                                                // 207
    "Incorrect wave file format, please use 8000Hz, 16bit, mono uncompressed wave file",  // 208
    "Provided wave id is not valid",                                                      // 209
    "Unable to start recording manager",                                                  // 210
    "Voice session is not connected or started yet.",                                     // 211
    "Failed to initialize KivVoIP object.",                                               // 212
    "Unable to construct SIP SDP body",                                                   // 213
    "Unable to construct SIP INVITE request",                                             // 214
    "Error to initialize SIP communication layer.",                                       // 215
    "Failed to open SIP listen port or provided SIP listen IP is incorrect",              // 216
    "Failed to create SIP task manager",                                                  // 217
    "Unable to create SIP REGISTER request",                                              // 218
    "Unable to create SIP UN-REGISTER request",                                           // 219
    "Unable to create SIP BYTE request",                                                  // 220
    "Unable to create SIP CANCEL request",                                                // 221
    "Provided SessionId does not exist",                                                  // 222
    "Voice session does not exist",                                                       // 223
    "Provided does not exist",                                                            // 224
    "Login length is incorrect",                                                          // 225
    "Provided line does not exist",                                                       // 226
    "Can't send SIP response",                                                            // 227
    "Invalid SIP response code, please check SIP RFC 3261",                               // 228
    nullptr,                                                                              // 229
    "Provided line already exist",                                                        // 230
    "Incorrect RegId or RegId does not exist",                                            // 231
    nullptr,                                                                              // 232
    "User is not registered",                                                             // 233
    "Invalid codec OR no codec found for voice streaming",                                // 234
    "Invalid DTMF type",                                                                  // 235
    "Other party does not support RFC2833 DTMF digits",                                   // 236
    "Error to create REFER request to transfer the call",                                 // 237
    "Error to create event handler",                                                      // 238
    nullptr,                                                                              // 239
    "Invalid digit for DTMF",                                                             // 240
    "Invalid proxy URI",                                                                  // 241
    "Line is not registered",                                                             // 242
    "Invalid SIP To-URI",                                                                 // 243
    "Desired operation can only be performed on connected session",                       // 244
    "Can't perform desired operation on connected session",                               // 245
    "Direct communication is not supported",                                              // 246
    "One of the provided parameter(s) value is not correct",                              // 247
    "Invalid chat message Id",                                                            // 248
    "Invalid subscribe Id",                                                               // 249
    "Failed to generate a unique Id",                                                     // 250
    "Invalid unique Id",                                                                  // 251
    "Provided Id or value already exist",                                                 // 252
    "Provided Id or value does not exist",                                                // 253
    "Failed to create session",                                                           // 254
    "Failed to enable DTMF detection",                                                    // 255
    "Error to process transfer request",                                                  // 256
    "Provided ListenIP is already binded",                                                // 257
    nullptr,                                                                              // 258
    "Provided SessionId has No Free Channel",                                             // 259
    "Both users (pickup and ringing) should be members of same pickup group",             // 260
};

}  // namespace

std::string ErrorText(int32_t code) {
    if (code < kFirst || code > kLast) return "Unknown Error";
    const char* text = kTexts[code - kFirst];
    return text ? text : "Error to create SIP response";
}

}  // namespace kiv
