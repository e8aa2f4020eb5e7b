/*
 * Turns a caught exception into customer wording, keeping technical text apart for connection
 * failures.
 */
#include "session/failure.h"

#include "crm/client.h"

FailureText failure_text(const std::exception& e) {
  if (const auto* crm_error = dynamic_cast<const crm::CrmError*>(&e);
      crm_error && crm_error->transport())
    return {CANT_REACH_TEXT, e.what()};
  return {e.what(), {}};
}
