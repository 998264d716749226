#pragma once

namespace standin {

class ServiceState;
class StandinService;

// POST "/v1/vuzas-multipart" and "/v1/vuzas/strokes", GET "/v1/vuzas/{id}".
void registerRecognitionRoutes(StandinService& service, ServiceState& state);
// GET "/v1/user".
void registerUserRoutes(StandinService& service, ServiceState& state);
// POST "/v4/vuza-chat" (an event stream), DELETE "/v4/vuzas/{id}/chat",
// and POST "/v1/solve" (a step-by-step solution of a LaTeX problem).
void registerChatRoutes(StandinService& service, ServiceState& state);

} // namespace standin
