// The page's icon: its link, else /favicon.ico at the page's origin.
(() => {
  const link = document.querySelector('link[rel~="icon"]');
  return link ? link.href : new URL('/favicon.ico', location.href).href;
})()
