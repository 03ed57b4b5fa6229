// Runs in every document of a view, in the engine's own world, and tells the view through the
// quilloraPageEvent binding: the title, the link under the pointer, links and forms that open
// windows, media, the cursor, copies and the page's select lists.
(() => {
  const send = (...event) => { try { quilloraPageEvent(JSON.stringify(event)); } catch (e) {} };
  let title = null;
  // Only the main frame's title is the page's.
  const reportTitle = () => {
    if (window === window.top && document.title !== title) send('title', title = document.title);
  };
  new MutationObserver(reportTitle).observe(document, {subtree: true, childList: true, characterData: true});
  let over = '';
  addEventListener('mouseover', (e) => {
    const link = e.target.closest ? e.target.closest('a[href]') : null;
    const url = link ? link.href : '';
    if (url !== over) send('mouseOverUrl', over = url);
  }, true);
  // A link or a form aimed at another window: the view hears which it was before the window comes,
  // so that its routine can tell them from a script's window.open.
  const elsewhere = (target, e) => e.ctrlKey || e.shiftKey || e.metaKey ||
      (!!target && !['_self', '_parent', '_top'].includes(target.toLowerCase()));
  addEventListener('click', (e) => {
    const link = e.target.closest ? e.target.closest('a[href], area[href]') : null;
    if (link && elsewhere(link.target || (document.querySelector('base[target]') || {}).target, e))
      send('opening', 'link', link.href);
  }, true);
  addEventListener('submit', (e) => {
    const form = e.target;
    if (elsewhere((e.submitter && e.submitter.formTarget) || form.target, e)) send('opening', 'form', form.action);
  }, true);
  // The host's volume reaches every media element of the page, those to come included.
  let volume = 1;
  addEventListener('loadstart', (e) => {
    if (!(e.target instanceof HTMLMediaElement)) return;
    e.target.volume = volume;
    send('media', e.target.currentSrc || e.target.src, e.target.localName);
  }, true);
  globalThis.quilloraMedia = {
    setVolume(value) {
      volume = value;
      for (const media of document.querySelectorAll('audio, video')) media.volume = value;
    },
  };
  // The clipboard. What a copy or cut puts there, as the page's handlers left it, goes to the
  // system's clipboard: reported when the user's keys did it, returned when the host did. With
  // nothing selected and no handler writing, nothing is copied (null): the clipboard stays as the
  // user left it, as in a browser.
  const selectedText = () => {
    const e = document.activeElement;
    if (e instanceof HTMLTextAreaElement || (e instanceof HTMLInputElement && e.type !== 'password'))
      return typeof e.selectionStart === 'number' ? e.value.substring(e.selectionStart, e.selectionEnd) : '';
    return e instanceof HTMLInputElement ? '' : String(getSelection());
  };
  // The selection's markup, outside fields (whose text is plain).
  const selectedHtml = () => {
    const e = document.activeElement;
    const selection = getSelection();
    if (e instanceof HTMLTextAreaElement || e instanceof HTMLInputElement || !selection.rangeCount) return null;
    const holder = document.createElement('div');
    for (let i = 0; i < selection.rangeCount; ++i) holder.appendChild(selection.getRangeAt(i).cloneContents());
    return holder.innerHTML || null;
  };
  let copied = null, hostCommand = false, writing = null;  // copied: the newest copy, {text, html}
  // Registered before any of the page's: the host filling the browser's clipboard is no copy of
  // the page's, and none of its handlers sees it.
  addEventListener('copy', (e) => {
    if (writing === null) return;
    e.clipboardData.setData('text/plain', writing.text);
    if (writing.html !== null) e.clipboardData.setData('text/html', writing.html);
    e.preventDefault();
    e.stopImmediatePropagation();
  }, true);
  // What the page's handlers leave is read after them: a listener added now comes last. The
  // selection stands for what is copied where they stop the event before it.
  // The cursor the page asks for where the pointer is: its style, or for 'auto' what a browser
  // shows there (a hand over a link, an I-beam over a text field or over text).
  const textFields = /^(text|search|email|url|tel|password|number)$/;
  const overText = (x, y) => {
    const at = document.caretRangeFromPoint(x, y);
    const node = at && at.startContainer;
    if (!node || node.nodeType !== Node.TEXT_NODE || !node.data.trim()) return false;
    const whole = document.createRange();
    whole.selectNodeContents(node);
    for (const r of whole.getClientRects())
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
  };
  const cursorAt = (e) => {
    const t = e.target instanceof Element ? e.target : null;
    if (!t) return 'default';
    const style = getComputedStyle(t).cursor.split(',').pop().trim();
    if (style !== 'auto') return style;
    if (t.closest('a[href]')) return 'pointer';
    if (t.isContentEditable || t instanceof HTMLTextAreaElement ||
        (t instanceof HTMLInputElement && textFields.test(t.type)))
      return 'text';
    return overText(e.clientX, e.clientY) ? 'text' : 'default';
  };
  let cursor = null;  // the first move of each document tells its cursor
  addEventListener('mousemove', (e) => {
    const now = cursorAt(e);
    if (now !== cursor) send('cursor', cursor = now);
  }, true);
  let after = null;
  for (const type of ['copy', 'cut'])
    addEventListener(type, (e) => {
      // Each copy reports its own text, even when the next one comes before the report goes.
      const copy = copied = {text: selectedText() || null, html: selectedHtml()};
      if (after) removeEventListener(after.type, after.listener);  // left by an event stopped early
      const listener = () => {
        after = null;
        const data = e.clipboardData;
        if (!e.defaultPrevented) return;
        copy.text = data.types.includes('text/plain') ? data.getData('text/plain') : null;
        copy.html = data.types.includes('text/html') ? data.getData('text/html') : null;
      };
      after = {type, listener};
      addEventListener(type, listener, {once: true});
      if (!hostCommand) setTimeout(() => { if (copy.text !== null) send('copied', copy.text, copy.html); });
    }, true);
  // A scroll anywhere in the page, which the engine may have to show itself.
  addEventListener('scroll', () => { try { quilloraScrolled(''); } catch (e) {} }, {capture: true, passive: true});
  // A drop-down list opens as the system's menu (the browser's own list is not in its frames);
  // the host's choice comes back through quilloraSelect. The list's place is given in the main
  // frame's coordinates, the view's: an inner frame adds where each frame's content box is in the
  // one around it, and one whose outer frames it cannot see (another origin's) keeps the
  // browser's list.
  const frameOffset = () => {
    let x = 0, y = 0;
    for (let w = window; w !== w.top; w = w.parent) {
      const frame = w.frameElement;
      if (!frame) return null;
      const r = frame.getBoundingClientRect(), style = getComputedStyle(frame);
      x += r.left + frame.clientLeft + parseFloat(style.paddingLeft);
      y += r.top + frame.clientTop + parseFloat(style.paddingTop);
    }
    return [x, y];
  };
  let listOpen = null;
  const isList = (e) => e instanceof HTMLSelectElement && !e.multiple && e.size <= 1 && !e.disabled;
  const openList = (list) => {
    const items = [];
    const add = (option, grouped, disabled) =>
      items.push([option.label, option.index, disabled || option.disabled, grouped]);
    for (const child of list.children) {
      if (child instanceof HTMLOptionElement) add(child, false, false);
      if (!(child instanceof HTMLOptGroupElement)) continue;
      items.push([child.label, -1, true, false]);
      for (const option of child.children)
        if (option instanceof HTMLOptionElement) add(option, true, child.disabled);
    }
    const offset = frameOffset();
    if (!offset) return false;
    listOpen = list;
    list.focus();
    const r = list.getBoundingClientRect();
    const [x, y] = offset;
    send('list', items, list.selectedIndex, [x + r.left, y + r.top, x + r.right, y + r.bottom]);
    return true;
  };
  addEventListener('mousedown', (e) => {
    const list = e.target instanceof Element ? e.target.closest('select') : null;
    if (e.button === 0 && isList(list) && openList(list)) e.preventDefault();
  }, true);
  // The keys that open a list on Windows: F4, and Alt with an up or down arrow.
  addEventListener('keydown', (e) => {
    const opening = e.key === 'F4' || (e.altKey && (e.key === 'ArrowDown' || e.key === 'ArrowUp'));
    if (opening && isList(document.activeElement) && openList(document.activeElement)) e.preventDefault();
  }, true);
  globalThis.quilloraSelect = {
    choose(index) {
      const list = listOpen;
      listOpen = null;
      if (!list || index < 0 || index >= list.options.length || index === list.selectedIndex) return;
      list.selectedIndex = index;
      list.dispatchEvent(new Event('input', {bubbles: true, composed: true}));
      list.dispatchEvent(new Event('change', {bubbles: true}));
    },
  };
  globalThis.quilloraClipboard = {
    run(command) {
      copied = null;
      hostCommand = true;
      try { document.execCommand(command); } finally { hostCommand = false; }
      return copied && copied.text !== null ? [copied.text, copied.html] : null;
    },
    fill(text, html) {
      writing = {text, html};
      try { document.execCommand('copy'); } finally { writing = null; }
    },
    // The selection collapses to its end: in a field, or in the document.
    collapse() {
      const e = document.activeElement;
      if (e && typeof e.selectionEnd === 'number' && e.selectionEnd !== null)
        e.setSelectionRange(e.selectionEnd, e.selectionEnd);
      else if (getSelection().rangeCount)
        getSelection().collapseToEnd();
    },
  };
})()
