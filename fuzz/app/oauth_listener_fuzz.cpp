// Any bytes sent to the browser sign-in listener give an answer or a refusal,
// never a crash, and never read past the listener's cap.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/account/oauth_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  oauth_io::ListenerRequest request;
  const oauth_io::ParseStatus status = oauth_io::parseRequest(bytes, request);
  if (status == oauth_io::ParseStatus::complete) {
    if (request.body.size() > oauth_io::kMaxRequestBytes) std::abort();
    const oauth_io::ListenerReply reply = oauth_io::answer(request, QStringLiteral("abcdefghij12"));
    if (!reply.response.startsWith("HTTP/1.1 ")) std::abort();
  }
  oauth_io::splitQuery(bytes);
  return 0;
}
