# frozen_string_literal: true

require 'json'

# The UIDs of the application data that libcvclientcfg discovers on the
# node, in the library's order (["FSSTANDARD"]); absent when the tool is not
# installed or the library could not tell.
Facter.add(:cvclientcfg_uids) do
  confine { !Facter::Core::Execution.which('cvclientcfg').nil? }

  setcode do
    out = Facter::Core::Execution.execute('cvclientcfg --json uids', on_fail: nil, timeout: 30)
    answer = out && JSON.parse(out)
    answer['uids'] if answer.is_a?(Hash) && answer['status'] == 0 && answer['uids'].is_a?(Array)
  rescue JSON::ParserError
    nil
  end
end
