// The AI chat services a student may send a prompt to: their names and web
// addresses, in the order the buttons show them. The buttons only open these
// addresses in the browser; nothing is ever sent from here.
export const AI_SITES = Object.freeze([
  Object.freeze({ name: 'ChatGPT', url: 'https://chatgpt.com/' }),
  Object.freeze({ name: 'Claude', url: 'https://claude.ai/' }),
  Object.freeze({ name: 'Gemini', url: 'https://gemini.google.com/' }),
]);
