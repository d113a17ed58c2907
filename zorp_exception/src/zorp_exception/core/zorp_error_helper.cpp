/*
 * Sorts a thrown object into a program-fault code and reports it as a failed status. classifyFault
 * does the sorting by rethrowing the pointer into a ladder of catch clauses, and gives nullopt for
 * what is no such fault. isError asks whether there was a result, while classify replaces a
 * missing one by coreNotMappedError. handle then builds the status before it submits the report,
 * because the report takes the status too.
 */
#include "zorp_exception/core/zorp_error_helper.h"

#include <any>
#include <functional>
#include <future>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <typeinfo>
#include <variant>

#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

namespace {

// nullopt: not a program fault, the caller's other branches decide.
std::optional<ZorpExceptionCodesEnum> classifyFault(const std::exception_ptr& error) {
  using C = ZorpExceptionCodesEnum;
  // Rethrowing a null pointer is undefined, so null leaves here as no fault.
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const zorp::IndexError&) {
    return C::coreIndexError;
  } catch (const zorp::RangeError&) {
    return C::coreRangeError;
  } catch (const zorp::ArgumentError&) {
    return C::coreArgumentError;
  } catch (const zorp::TypeError&) {
    return C::coreTypeError;
  } catch (const zorp::UnimplementedError&) {
    return C::coreUnimplementedError;
  } catch (const zorp::NoSuchMethodError&) {
    return C::coreNoSuchMethodError;
  } catch (const zorp::UnsupportedError&) {
    return C::coreUnsupportedError;
  } catch (const zorp::StateError&) {
    return C::coreStateError;
  } catch (const zorp::ConcurrentModificationError&) {
    return C::coreConcurrentModificationError;
  } catch (const zorp::StackOverflowError&) {
    return C::coreStackOverflowError;
  } catch (const zorp::Error&) {
    // Stands after the named zorp faults: a catch clause for a base type placed above its derived
    // types would take them all.
    return C::coreNotMappedError;
  } catch (const std::out_of_range&) {  // at() of the standard containers: an index out of bounds
    return C::coreIndexError;
  } catch (const std::length_error&) {
    return C::coreRangeError;
  } catch (const std::range_error&) {
    return C::coreRangeError;
  } catch (const std::overflow_error&) {
    return C::coreRangeError;
  } catch (const std::underflow_error&) {
    return C::coreRangeError;
  } catch (const std::invalid_argument&) {
    return C::coreArgumentError;
  } catch (const std::domain_error&) {
    return C::coreArgumentError;
  } catch (const std::future_error&) {
    return C::coreStateError;
  } catch (const std::logic_error&) {
    // The base of out_of_range, length_error, invalid_argument, domain_error and future_error, so
    // it must stay below them or their own codes would be lost.
    return C::coreNotMappedError;
  } catch (const std::bad_alloc&) {
    return C::coreOutOfMemoryError;
  } catch (const std::bad_function_call&) {
    return C::coreNoSuchMethodError;
  } catch (const std::bad_cast&) {  // also std::bad_any_cast
    return C::coreTypeError;
  } catch (const std::bad_typeid&) {
    return C::coreTypeError;
  } catch (const std::bad_variant_access&) {
    return C::coreTypeError;
  } catch (const std::bad_optional_access&) {
    return C::coreTypeError;
  } catch (const nlohmann::json::type_error&) {
    return C::coreTypeError;
  } catch (const nlohmann::json::out_of_range&) {
    // This type does not derive from std::out_of_range, so a missing JSON key ends as
    // coreRangeError and not as coreIndexError.
    return C::coreRangeError;
  } catch (const nlohmann::json::invalid_iterator&) {
    return C::coreStateError;
  } catch (const nlohmann::json::other_error&) {
    return C::coreNotMappedError;
  } catch (const std::bad_exception&) {
    return C::coreNotMappedError;
  } catch (...) {
    // A plain std::runtime_error or a JSON parse_error lands here, as does a thrown number.
    return std::nullopt;
  }
}

// Gives an empty text for a thrown object that does not derive from std::exception.
QString textOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& ex) {
    return QString::fromUtf8(ex.what());
  } catch (...) {
    return {};
  }
}

}  // namespace

bool ZorpErrorHelper::isError(std::exception_ptr error) { return classifyFault(error).has_value(); }

// The fallback hides the difference between an unmapped fault and no fault at all; isError keeps
// it.
ZorpExceptionCodesEnum ZorpErrorHelper::classify(std::exception_ptr error) {
  return classifyFault(error).value_or(ZorpExceptionCodesEnum::coreNotMappedError);
}

// An at() past the end of a vector, for example, gives a failed status with coreIndexError,
// reported with the what() text.
ResponseStatusModel ZorpErrorHelper::handle(std::exception_ptr error) {
  const ZorpExceptionCodesEnum code = classify(error);
  ResponseStatusModel status = ResponseStatusModel::failed(code);
  // C++ faults carry no stack trace of their own: the trace is made from the error's text.
  const QString text = textOf(error);
  ZorpException::submitError(text, code, status, text);
  return status;
}
