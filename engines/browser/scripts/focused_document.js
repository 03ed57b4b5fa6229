// Called with a function of the engine's clipboard object, it runs that function in the document
// the focus is in, from this document down through the inner frames of its own origin, in the
// engine's world there: {value}. Where the focus is in a frame drawn in another process it answers
// {remote: true}, and in a document without the focus {elsewhere: true}.
((call) => {
  if (!document.hasFocus()) return {elsewhere: true};
  let w = window;
  for (;;) {
    const active = w.document.activeElement;
    if (!active || !active.contentWindow) return {value: call(w.quilloraClipboard)};
    let inner = null;
    try { inner = active.contentDocument ? active.contentWindow : null; } catch (e) {}
    if (!inner) return {remote: true};
    w = inner;
  }
})
