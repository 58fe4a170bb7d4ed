// A receiver of commands. The frame hands each command to the view, then the document, then
// itself, then the application: the first target that has a handler for it runs it.
#pragma once

#include <functional>
#include <map>

// The enable and check state of a menu item or button, asked for before it shows.
struct CmdUI {
    bool enabled = true;
    bool checked = false;
};

class CCommandTarget {
public:
    virtual ~CCommandTarget() = default;

    // True when this target handled the command.
    bool OnCmdMsg(int id)
    {
        auto it = handlers_.find(id);
        if (it == handlers_.end())
            return false;
        it->second();
        return true;
    }
    // True when this target has a handler (the item is then enabled unless the update says not).
    bool HandlesCommand(int id) const { return handlers_.count(id) != 0; }
    // True when this target decided the state.
    bool OnUpdateCmdUI(int id, CmdUI& ui) const
    {
        auto it = updaters_.find(id);
        if (it == updaters_.end())
            return false;
        it->second(ui);
        return true;
    }

protected:
    void OnCommand(int id, std::function<void()> handler) { handlers_[id] = std::move(handler); }
    void OnUpdate(int id, std::function<void(CmdUI&)> updater) { updaters_[id] = std::move(updater); }

private:
    std::map<int, std::function<void()>> handlers_;
    std::map<int, std::function<void(CmdUI&)>> updaters_;
};
