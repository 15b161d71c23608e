// Type declarations for the desktop bridge, `window.__QUORVANE__`.
//
// Inside Quorvane desktop a script that runs before the page's own scripts defines
// `window.__QUORVANE__`, a frozen, read-only object whose main member is `invoke`. In an ordinary
// browser it is absent, hence the optional property: check for it once and keep the result.
//
// Use from a TypeScript project, either by reference:
//   /// <reference path="path/to/quorvane.d.ts" />
// or by copying this file anywhere the compiler's `include` picks up. It is a global declaration
// file (no imports or exports) and needs the "dom" lib.

declare namespace Quorvane {
  /** Arguments of the commands that only need the repository. */
  interface RepoArgs {
    /** Absolute path of a folder inside the working tree. */
    repo: string;
  }

  /** Arguments of the commands that act on a list of files. */
  interface FilesArgs extends RepoArgs {
    /** Paths relative to the working tree's top-level directory; at least one. */
    files: string[];
  }

  /** Which changes `git_diff` shows. */
  type DiffMode = "staged" | "unstaged" | "untracked";

  interface DiffArgs extends RepoArgs {
    /** Path relative to the working tree's top-level directory. */
    file: string;
    mode: DiffMode;
  }

  interface CommitArgs extends RepoArgs {
    /** Must not be empty. */
    message: string;
  }

  interface SwitchArgs extends RepoArgs {
    branch: string;
    /** `true` creates the branch from the current commit before switching to it. */
    create: boolean;
  }

  /**
   * The git commands: argument object and resolved value of each. Every key of every argument
   * object is required. All of them resolve with git's standard output as text (NUL characters
   * kept) and reject with a string; see {@link KnownErrorText}.
   */
  interface GitCommands {
    /**
     * `git status --porcelain=v2 --branch -z --untracked-files=all`: NUL-terminated records,
     * the `# branch.*` headers first.
     */
    git_status: { args: RepoArgs; result: string };
    /** Local branch short names, one per line. */
    git_branches: { args: RepoArgs; result: string };
    /** The address of remote "origin" and a newline; a password in an http(s) address is removed. */
    git_remote_url: { args: RepoArgs; result: string };
    /** The top-level directory of the working tree holding `repo`, without a trailing newline. */
    git_check: { args: RepoArgs; result: string };
    /** Adds the files to the index. Usually "". */
    git_stage: { args: FilesArgs; result: string };
    /** Takes the files out of the index, keeping the working tree. Usually "". */
    git_unstage: { args: FilesArgs; result: string };
    /** Throws away the working-tree changes of the files. Usually "". */
    git_discard: { args: FilesArgs; result: string };
    /** Unified diff of one file: index against HEAD, working tree against index, or a new file. */
    git_diff: { args: DiffArgs; result: string };
    /** Commits the index; resolves with git's commit summary. */
    git_commit: { args: CommitArgs; result: string };
    /** Switches branch, creating it when `create` is set. Usually "" (git reports on stderr). */
    git_switch: { args: SwitchArgs; result: string };
    /** Fast-forward-only pull. */
    git_pull: { args: RepoArgs; result: string };
    /** `git push -u origin HEAD`. */
    git_push: { args: RepoArgs; result: string };
  }

  type GitCommand = keyof GitCommands;

  /** A file-type filter for the open dialog: named object or `[name, extensions]` pair. */
  type DialogFilter =
    | { name: string; extensions: string[] }
    | [name: string, extensions: string[]];

  /** Options of `plugin:dialog|open`. */
  interface DialogOpenOptions {
    title?: string;
    filters?: DialogFilter[];
    /** Lets the person choose several entries; the call then resolves with an array. */
    multiple?: boolean;
    /** Chooses folders instead of files. */
    directory?: boolean;
    defaultPath?: string;
    canCreateDirectories?: boolean;
  }

  /** Every command whose arguments and result are checked: the git commands and the open dialog. */
  interface Commands extends GitCommands {
    /**
     * The system's open dialog. Resolves with the chosen path, an array of paths when `multiple`
     * is set, or `null` when the person cancels.
     */
    "plugin:dialog|open": { args: { options: DialogOpenOptions }; result: string | string[] | null };
  }

  /** Names with checked types; any other name goes through the untyped `invoke` signature. */
  type KnownCommand = keyof Commands;
  type ArgsOf<C extends KnownCommand> = Commands[C]["args"];
  type ResultOf<C extends KnownCommand> = Commands[C]["result"];

  /** Extra headers for a call: a plain object, a `Map` or a `Headers`. */
  type CallHeaders = Record<string, string> | Map<string, string> | Headers;

  interface InvokeOptions {
    headers?: CallHeaders;
  }

  /**
   * What an untyped call may send: an object (sent as JSON), or raw bytes (an `ArrayBuffer`, a
   * typed array or view, or an array of byte values). Commands that take named arguments refuse a
   * bytes payload.
   */
  type InvokeArgs = Record<string, unknown> | ArrayBuffer | ArrayBufferView | number[];

  /** Why an argument object was refused, inside {@link KnownErrorText}'s "invalid args" text. */
  type InvalidArgsReason =
    | `command ${string} missing required key ${string}`
    | `command ${string} expected a value for key ${string} but the IPC call used a bytes payload`
    | `invalid type: ${string}, expected ${string}`;

  /**
   * The rejection texts a call may produce, exactly as the page receives them. A git command that
   * git itself refuses rejects with git's own standard error text, trimmed, which is none of
   * these; so a rejection is `KnownErrorText | string`.
   *
   * - "repo must be an absolute path"
   * - "repo folder not found"
   * - "Git isn't installed on this computer (or isn't on PATH). Install it from https://git-scm.com/downloads."
   * - "Couldn't run git: {reason}"
   * - "git {subcommand} failed (exit {code})"
   * - "refused path: {path}"
   * - "files must be a non-empty list"
   * - "refused branch: {name}"
   * - "mode must be staged, unstaged or untracked"
   * - "message is empty"
   * - "git task failed: {reason}"
   * - "invalid args `{key}` for command `{command}`: {reason}", the reason one of
   *   "command {c} missing required key {k}",
   *   "command {c} expected a value for key {k} but the IPC call used a bytes payload",
   *   "invalid type: {found}, expected {wanted}"
   * - "Command {name} not allowed by ACL"
   * - "Command {name} not found"
   * - "plugin {name} not found"
   * - "the call could not reach the app: {error}" (the request itself failed, for example
   *   because the page's Content-Security-Policy does not allow `quorvane-ipc:` in connect-src)
   */
  type KnownErrorText =
    | "repo must be an absolute path"
    | "repo folder not found"
    | "Git isn't installed on this computer (or isn't on PATH). Install it from https://git-scm.com/downloads."
    | `Couldn't run git: ${string}`
    | `git ${string} failed (exit ${number})`
    | `refused path: ${string}`
    | "files must be a non-empty list"
    | `refused branch: ${string}`
    | "mode must be staged, unstaged or untracked"
    | "message is empty"
    | `git task failed: ${string}`
    | `invalid args \`${string}\` for command \`${string}\`: ${InvalidArgsReason}`
    | `Command ${string} not allowed by ACL`
    | `Command ${string} not found`
    | `plugin ${string} not found`
    | `the call could not reach the app: ${string}`;

  /** The object at `window.__QUORVANE__`. */
  interface Bridge {
    /**
     * Runs a git command. Resolves with git's standard output as text; rejects with a string
     * (see {@link KnownErrorText}).
     */
    readonly invoke: {
      // Overloads are tried in order, and when none fits the compiler explains why the last one
      // did not: the checked signature comes last so that a wrong argument is reported against
      // the command's own argument type.

      /** Asks for several files or folders; `null` when the person cancels. */
      (
        cmd: "plugin:dialog|open",
        args: { options: DialogOpenOptions & { multiple: true } },
        options?: InvokeOptions,
      ): Promise<string[] | null>;
      /** Asks for one file or folder; `null` when the person cancels. */
      (
        cmd: "plugin:dialog|open",
        args: { options: DialogOpenOptions & { multiple?: false } },
        options?: InvokeOptions,
      ): Promise<string | null>;

      /**
       * Any other command or stock service (stock services are named "plugin:{service}|{command}").
       * The result type is yours to state; names in {@link Commands} are not accepted here, so
       * their arguments are always checked.
       */
      <T = unknown, C extends string = string>(
        cmd: C extends KnownCommand ? never : C,
        args?: InvokeArgs,
        options?: InvokeOptions,
      ): Promise<T>;

      /**
       * Runs a git command (or opens the dialog). A git command resolves with git's standard
       * output as text and rejects with a string (see {@link KnownErrorText}).
       */
      <C extends KnownCommand>(cmd: C, args: ArgsOf<C>, options?: InvokeOptions): Promise<ResultOf<C>>;
    };

    /**
     * Subscribes `handler` to an application event, such as "deep-link://new-url", whose payload
     * is the array of links the desktop opened. Resolves to a function that unsubscribes. Only
     * the app's own pages may listen; a subscription ends with the page that made it.
     */
    readonly listen: <T = unknown>(
      event: string,
      handler: (event: { event: string; id: number; payload: T }) => void,
    ) => Promise<() => Promise<void>>;

    /** Registers a function the app may call back by number; `once` forgets it after one call. */
    readonly transformCallback: (fn: (message: unknown) => void, once?: boolean) => number;

    /** Used by the app to call a registered function back; pages have no need to call it. */
    readonly callback: (id: number, message: unknown) => void;
  }
}

interface Window {
  /** The desktop bridge; `undefined` outside Quorvane desktop. */
  readonly __QUORVANE__?: Readonly<Quorvane.Bridge>;
}
