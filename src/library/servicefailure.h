#pragma once

#include <QString>

class QNetworkReply;

// Why a request of the vuza store to the service failed, in words for the
// user: the service's error status, a connection lost half-way, no answer
// in time, an answer that came but cannot be used, or a service that could
// not be reached.
QString serviceFailureReason(QNetworkReply* reply);

// An answer that came whole but could not be read.
QString unreadableAnswerReason();
