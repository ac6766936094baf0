// Entry module of desktop.html. Something must be on screen at once (the window paints
// #101010 until the page does), so the frame and a loading indicator come first; the root
// view replaces them once the language and the session are known.

import "./styles.css";
import { render } from "preact";
import { currentLanguage, ensureLanguageLoaded, subscribe } from "../i18n/catalogue";
import { registerShippedTables } from "../i18n/loader";
import { startEngine } from "./engine-check";
import { Placeholder, RootView, type WorkspaceProps } from "./root";
import { createSessionStore, type AccountSessionStore } from "./session";
import { SignInGate } from "./sign-in-gate";
import { DesktopUpdates } from "./updates";

// Screen readers and font fallback (Japanese and Chinese share characters but not glyph
// shapes) go by the document's language.
function followLanguage() {
  document.documentElement.lang = currentLanguage();
}

async function boot(root: HTMLElement, store: AccountSessionStore) {
  followLanguage();
  subscribe(followLanguage);
  render(<Placeholder />, root);
  // In parallel with everything below; nothing on screen waits for it.
  void startEngine();
  registerShippedTables();
  await ensureLanguageLoaded(currentLanguage());
  try {
    await store.start();
  } catch (error) {
    // What to show is the store's state either way; a failed start is the store's to report.
    console.warn("the account session did not start", error);
  }
  const TheGate = () => <SignInGate store={store} />;
  // The signed-in workspace: the account's engine store and drafts. Until the launcher and
  // the canvas arrive, what it shows is who is signed in and the way out.
  const workspace = () =>
    import("../workspace/signed-in-workspace").then(({ SignedInWorkspace }) => ({
      default: (props: WorkspaceProps) => <SignedInWorkspace {...props} onSignOut={() => store.signOut()} />,
    }));
  render(
    <RootView store={store} access={store} signedOut={TheGate} workspace={workspace} updates={DesktopUpdates} />,
    root,
  );
}

const root = document.getElementById("root");
if (root) void boot(root, createSessionStore({ next: new URLSearchParams(location.search).get("next") }));
