// The host-interface binders: loading, versions, signatures, paths and objects.
#include <cstring>
#include <string>

#include "plugin_test_util.h"
#include "qxm_binder.h"

namespace qxmtest {
namespace {

using BinderTest = PluginTest;

}  // namespace
}  // namespace qxmtest
