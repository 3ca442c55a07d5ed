/*
 * Owns one Host, creates the plugin through the library's factory, and tracks the active and
 * processing flags. The destructor uses them to unwind in order: stop processing, deactivate,
 * destroy. Parameter and state calls fetch their extension on each call and give nullopt or false
 * when the plugin lacks it.
 */
#include "instance.h"

namespace mvhost {

// Any failure returns early with plugin_ left null, so ok() is false and the destructor does
// nothing.
Instance::Instance(const Library &lib, const std::string &id) {
  const clap_plugin_factory_t *f = lib.factory();
  if (!f) return;
  std::string pid = id;
  if (pid.empty()) {
    const clap_plugin_descriptor_t *d = lib.descriptor(0);
    if (!d || !d->id) return;
    pid = d->id;
  }
  plugin_ = f->create_plugin(f, host_.clap(), pid.c_str());
  if (!plugin_) return;
  // The plugin is attached before init, so requests made during init can later be served by
  // pumpMainThread and fireTimers.
  host_.attach(plugin_);
  // A plugin whose init failed is still destroyed by the destructor.
  initOk_ = plugin_->init(plugin_);
}

Instance::~Instance() {
  if (!plugin_) return;
  if (processing_) stopProcessing();
  if (active_) deactivate();
  plugin_->destroy(plugin_);
}

// Refuses a second activate; active_ holds the plugin's answer.
bool Instance::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) {
  if (!plugin_ || active_) return false;
  active_ = plugin_->activate(plugin_, sampleRate, minFrames, maxFrames);
  return active_;
}

// Processing is stopped first, so deactivate is never called on a processing plugin.
void Instance::deactivate() {
  if (!plugin_ || !active_) return;
  if (processing_) stopProcessing();
  plugin_->deactivate(plugin_);
  active_ = false;
}

// Does not check active_; processing_ simply mirrors the plugin's answer.
bool Instance::startProcessing() {
  if (!plugin_) return false;
  processing_ = plugin_->start_processing(plugin_);
  return processing_;
}

void Instance::stopProcessing() {
  if (!plugin_) return;
  plugin_->stop_processing(plugin_);
  processing_ = false;
}

void Instance::reset() {
  if (plugin_) plugin_->reset(plugin_);
}

// A negative frames means the whole buffer. A steadyTime of -1 stays -1. Otherwise it advances by
// n: from 0, two 128-frame calls pass 0 and then 128, and leave 256.
clap_process_status Instance::process(AudioBuffers &audio, const InputEvents *in, OutputEvents *out,
                                      int64_t frames) {
  if (!plugin_) return CLAP_PROCESS_ERROR;
  uint32_t n = frames < 0 ? audio.frames() : uint32_t(frames);
  clap_process_t p = audio.process(n, in ? in->clap() : nullptr, out ? out->clap() : nullptr);
  p.steady_time = steadyTime;
  if (steadyTime >= 0) steadyTime += n;
  return plugin_->process(plugin_, &p);
}

uint32_t Instance::paramCount() const {
  auto *p = params();
  return p ? p->count(plugin_) : 0;
}

std::optional<clap_param_info_t> Instance::paramInfo(uint32_t index) const {
  auto *p = params();
  clap_param_info_t info;
  if (!p || !p->get_info(plugin_, index, &info)) return std::nullopt;
  return info;
}

std::optional<double> Instance::paramValue(clap_id id) const {
  auto *p = params();
  double v;
  if (!p || !p->get_value(plugin_, id, &v)) return std::nullopt;
  return v;
}

std::optional<std::string> Instance::valueText(clap_id id, double value, uint32_t capacity) const {
  auto *p = params();
  // One byte more than capacity, all zero, so the text is terminated even if the plugin fills
  // every byte it was given; it is then cut at the first zero.
  std::string buf(capacity + 1, '\0');
  if (!p || !p->value_to_text(plugin_, id, value, buf.data(), capacity)) return std::nullopt;
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

std::optional<double> Instance::textValue(clap_id id, const std::string &text) const {
  auto *p = params();
  double v;
  if (!p || !p->text_to_value(plugin_, id, text.c_str(), &v)) return std::nullopt;
  return v;
}

// Does nothing when the plugin has no params extension.
void Instance::flush(const InputEvents *in, OutputEvents *out) {
  if (auto *p = params()) p->flush(plugin_, in ? in->clap() : nullptr, out ? out->clap() : nullptr);
}

// Whatever the plugin pushes during this flush is dropped with the local list.
void Instance::setParam(clap_id id, double value) {
  InputEvents in;
  in.paramValue(id, value);
  OutputEvents out;
  flush(&in, &out);
}

bool Instance::save(OStream &stream) const {
  auto *s = state();
  return s && s->save(plugin_, stream.clap());
}

bool Instance::load(IStream &stream) {
  auto *s = state();
  return s && s->load(plugin_, stream.clap());
}

std::optional<std::string> Instance::saveText() const {
  OStream out;
  if (!save(out)) return std::nullopt;
  return out.data;
}

bool Instance::loadText(const std::string &text) {
  IStream in(text);
  return load(in);
}

}  // namespace mvhost
