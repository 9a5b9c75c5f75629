// What the chat services and the speech service answer, and their model lists, decoded by the
// same code as a reply: only the documented errors may come out, and a failed reply's text
// stays bounded.
#include "FuzzMain.h"

#include "foundation/DecodingError.h"
#include "foundation/Graphemes.h"
#include "foundation/ModelRefusal.h"
#include "foundation/ServiceRequest.h"
#include "polish/ClaudeProvider.h"
#include "polish/LLMStructurer.h"
#include "polish/ModelListFetcher.h"
#include "polish/OpenAICompatibleProvider.h"
#include "speech/TranscriptionService.h"

namespace {

template <typename Decode> void decode(Decode &&function)
{
    try {
        function();
    } catch (const DecodingError &) {
    } catch (const LLMStructurer::LLMError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = FuzzMain::bytes(data, size);
    decode([&] { (void)ClaudeProvider::decodeReply(body); });
    decode([&] { (void)OpenAICompatibleProvider::decodeReply(body); });
    decode([&] { (void)TranscriptionService::WhisperResponse::decode(body); });
    decode([&] { (void)TranscriptionService::DiarizedResponse::decode(body); });
    decode([&] { (void)ModelListFetcher::decodeModelList(body); });
    decode([&] { (void)ModelListFetcher::decodeOllamaTags(body); });
    (void)ModelRefusal::isModelRefusal(404, body);

    const QString shown = ServiceRequest::errorMessage(body);
    if (Graphemes::count(shown) > ServiceRequest::maxErrorTextLength + 1)
        FuzzMain::fail("an error text longer than its bound");
    return 0;
}
